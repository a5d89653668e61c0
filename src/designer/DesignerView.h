// What the designer base needs of a view that a designer control shows in its
// window. A designer's view class derives from this.
#pragma once
#include <windows.h>

namespace designer {

class DesignerView {
public:
    virtual ~DesignerView() = default;
    virtual HWND ViewWindow() const = 0;
    // TRUE when the view consumed the message (a key it handles itself).
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};

}  // namespace designer
