// The view class of the data source's designer base. The data source shows no
// view: nothing in this component creates one, so this only fills the template's
// place and keeps the back pointer a view would use.
#pragma once
#include <windows.h>

#include "designer/DesignerView.h"

namespace datasource {

class CRyDataSource;

class CRyDataSourceView : public designer::DesignerView {
public:
    HWND ViewWindow() const override { return m_hWnd; }
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

    void SetDataSource(CRyDataSource* dataSource) noexcept { m_pDataSource = dataSource; }
    CRyDataSource* DataSource() const noexcept { return m_pDataSource; }

private:
    HWND m_hWnd = nullptr;
    CRyDataSource* m_pDataSource = nullptr;
};

}  // namespace datasource
