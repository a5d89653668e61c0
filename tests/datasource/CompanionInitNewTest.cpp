// A new data source names the companion server and its demo driver: on a
// computer with the companion it is connected with the driver loaded, without it
// it is simply not connected.
#include "CompanionFixture.h"

using platform::Bstr;
using platform::ComPtr;

namespace datasourcetest {
namespace {

class CompanionInitNew : public CompanionFixture {
protected:
    HRESULT InitNew() {
        ComPtr<IPersistStreamInit> persist = dataSource.query<IPersistStreamInit>();
        return persist ? persist->InitNew() : E_NOINTERFACE;
    }
    std::wstring ServerName() {
        Bstr name;
        EXPECT_EQ(S_OK, dataSource->get_ServerName(name.put()));
        return name.str();
    }
};

TEST_F(CompanionInitNew, WithTheCompanionANewDataSourceConnectsAndLoadsTheDemoDriver) {
    EXPECT_EQ(S_OK, InitNew());
    EXPECT_EQ(kCompanionProgId, ServerName());
    EXPECT_TRUE(Accessible());
    EXPECT_EQ(L"RYDemo.Demo", CompanionState(L"LoadedDriver"));
    Bstr loaded;
    EXPECT_EQ(S_OK, dataSource->GetLoadedDriverName(loaded.put()));
    EXPECT_EQ(L"RYDemo.Demo", loaded.str());
    EXPECT_EQ(L"Port=COM1;Baud=9600", Configuration());
}

TEST_F(CompanionInitNew, WithoutTheCompanionANewDataSourceIsNotConnected) {
    ASSERT_EQ(S_OK, RegisterCompanion(false));
    const HRESULT hr = InitNew();
    const bool accessible = Accessible();
    ASSERT_EQ(S_OK, RegisterCompanion(true));
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(kCompanionProgId, ServerName());
    EXPECT_FALSE(accessible);
    EXPECT_EQ(L"", CompanionState(L"LoadedDriver"));
}

}  // namespace
}  // namespace datasourcetest
