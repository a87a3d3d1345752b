// Where Qt keeps the user's "QtProject" settings on this system, seen from outside Qt: a file
// under the config folder on Linux, HKCU\Software\QtProject on Windows. The tests look at it
// before and after a use of the file dialog.
#pragma once

#include <memory>
#include <string>

namespace corvane::test {

// For as long as it lives, the process has a user settings store of its own that starts out
// empty, so that whatever Qt leaves there is the test's to see: on Linux a new config folder
// (XDG_CONFIG_HOME), on Windows a new key that stands in for HKEY_CURRENT_USER.
class OwnUserSettings {
  public:
    OwnUserSettings();
    ~OwnUserSettings();
    OwnUserSettings(const OwnUserSettings&) = delete;
    OwnUserSettings& operator=(const OwnUserSettings&) = delete;

    bool Ready() const;

  private:
    struct Place;
    std::unique_ptr<Place> place;
};

// Puts settings that another Qt program keeps into the store: one value among the "QtProject"
// organisation's defaults.
void PutAnotherProgramsQtProjectSettings();

// The store's "QtProject" settings: "absent", or what identifies their contents and last change.
// Two equal snapshots mean nothing was written in between.
std::string QtProjectSettingsSnapshot();

}  // namespace corvane::test
