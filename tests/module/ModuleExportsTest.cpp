// The module's exports and class objects: names and ordinals, the class ids it
// serves and refuses, and the unload answer that follows live objects.
#include <windows.h>
#include <unknwn.h>

#include <gtest/gtest.h>

#include <vector>

#include "ModuleUnderTest.h"
#include "RyDataSource2.h"
#include "platform/ComPtr.h"

using platform::ComPtr;

namespace {

// {7433D1BF-4107-11D4-BAA4-0020AF53FF43}: the data-source class under its second id.
const CLSID kDataSourceSecondClsid = {0x7433d1bf, 0x4107, 0x11d4, {0xba, 0xa4, 0x00, 0x20, 0xaf, 0x53, 0xff, 0x43}};
// {C4EDD7E4-10D5-48d7-B98F-97E4928A3E64}: registered by the data-source script, served by no row.
const CLSID kRegisteredUnservedClsid = {0xc4edd7e4, 0x10d5, 0x48d7, {0xb9, 0x8f, 0x97, 0xe4, 0x92, 0x8a, 0x3e, 0x64}};

// The classes the object map serves as the module is built now.
std::vector<const CLSID*> ServedClasses() {
    // The list follows the source tree at compile time: a class is expected as soon as its factory
    // header can be included. Tests that loop over the list then cover it without being changed.
    std::vector<const CLSID*> classes;
#if __has_include("datasource/DataSourceFactory.h")
    // One header brings in both ids, so the data-source class is exercised twice, once under each.
    classes.push_back(&CLSID_RYDataSource);
    classes.push_back(&kDataSourceSecondClsid);
#endif
#if __has_include("dataitems/DataItemFactory.h")
    classes.push_back(&CLSID_RyDataItem);
#endif
#if __has_include("dataitems/DataItemsFactory.h")
    classes.push_back(&CLSID_RyDataItems);
#endif
    return classes;
}

// The DLL stays loaded for the whole suite, so its counts of objects and locks carry over from one
// test to the next. A test has to release whatever it takes.
class ModuleExports : public moduletest::ModuleUnderTest {};

TEST_F(ModuleExports, TheFourExportsHaveTheirNamesAndOrdinals) {
    // The order is the ordinal order: names[ordinal - 1] pairs ordinal 3 with DllRegisterServer.
    const char* names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"};
    for (WORD ordinal = 1; ordinal <= 4; ++ordinal) {
        FARPROC byName = GetProcAddress(Dll(), names[ordinal - 1]);
        // MAKEINTRESOURCEA passes the number in place of a name pointer, which makes
        // GetProcAddress look up by ordinal.
        FARPROC byOrdinal = GetProcAddress(Dll(), MAKEINTRESOURCEA(ordinal));
        EXPECT_NE(nullptr, byName) << names[ordinal - 1];
        // Two failed lookups would compare equal here, so the null check above is needed as well.
        EXPECT_EQ(byName, byOrdinal) << names[ordinal - 1] << " is not ordinal " << ordinal;
    }
    EXPECT_EQ(nullptr, GetProcAddress(Dll(), MAKEINTRESOURCEA(5)));
}

TEST_F(ModuleExports, DllCanUnloadNowFollowsLiveObjectsAndServerLocks) {
    ASSERT_FALSE(ServedClasses().empty());
    // The starting point: nothing may be alive yet, or the S_FALSE answers below would prove
    // nothing.
    ASSERT_EQ(S_OK, DllCanUnloadNow()());
    for (const CLSID* clsid : ServedClasses()) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, DllGetClassObject()(*clsid, IID_IClassFactory, factory.put_void()));
        EXPECT_EQ(S_FALSE, DllCanUnloadNow()()) << "a client holds the class object";
        ComPtr<IUnknown> object;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()));
        ASSERT_EQ(S_OK, factory->LockServer(TRUE));
        // With the factory gone, only the object and the lock can keep the module loaded; after
        // the object's reset it is the lock alone.
        factory.reset();
        EXPECT_EQ(S_FALSE, DllCanUnloadNow()()) << "one live object and a server lock";
        object.reset();
        EXPECT_EQ(S_FALSE, DllCanUnloadNow()()) << "a server lock";
        // Unlocking needs a class object again. The lock has to be counted for the module, not in
        // the factory that took it, since that one was released above.
        ASSERT_EQ(S_OK, DllGetClassObject()(*clsid, IID_IClassFactory, factory.put_void()));
        ASSERT_EQ(S_OK, factory->LockServer(FALSE));
        factory.reset();
        // Back to the starting answer, so the next class id begins from zero.
        EXPECT_EQ(S_OK, DllCanUnloadNow()());
    }
}

TEST_F(ModuleExports, ClassIdsNoRowServesAreNotAvailable) {
    // IID_IUnknown serves as an id that is valid but names no class.
    const CLSID* refused[] = {&kRegisteredUnservedClsid, &IID_IUnknown};
    for (const CLSID* clsid : refused) {
        // A non-null start value shows that the export itself clears the pointer when it refuses.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, DllGetClassObject()(*clsid, IID_IClassFactory, &out));
        EXPECT_EQ(nullptr, out);
    }
}

TEST_F(ModuleExports, TheSecondDataSourceIdCreatesDataSources) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject()(kDataSourceSecondClsid, IID_IClassFactory, factory.put_void()));
    ComPtr<IRyDataSource> dataSource;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IRyDataSource, dataSource.put_void()));
    // Stops the test before the null pointer would be used in the get_DataItems call.
    ASSERT_TRUE(dataSource);
    ComPtr<IRyDataItems> items;
    EXPECT_EQ(S_OK, dataSource->get_DataItems(items.put()));
    EXPECT_TRUE(items);
}

}  // namespace
