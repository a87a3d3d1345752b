// What the validators read from and write to the window. The main window implements it; tests
// use a fake that records every call in order.
#pragma once

#include <string>

namespace corvane {

enum class CheckBoxId { Main, RA, Dec, HC, Intelligent };

class ValidationView {
  public:
    virtual ~ValidationView() = default;
    // Text of the file-name box ("" when it has none).
    virtual std::string FileNameText() const = 0;
    // Each replaces the box's whole text.
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetFileTypeText(const std::string& text) = 0;
    virtual void SetFileTypePanelVisible(bool visible) = 0;
    virtual void SetSelectPanelVisible(bool visible) = 0;
    // Setting a box's state may run its handler at once (as a click would).
    virtual void SetCheckBoxChecked(CheckBoxId box, bool checked) = 0;
    virtual void SetCheckBoxEnabled(CheckBoxId box, bool enabled) = 0;
};

}  // namespace corvane
