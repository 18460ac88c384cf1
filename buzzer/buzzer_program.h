// The buzzer's two windows with every handler bound to its control.
//
// Internal to buzzer/: used by its own files and tests only.
#pragma once

#include "backdrop_form.h"
#include "console_search.h"
#include "main_form.h"
#include "settings.h"

namespace buzzer {

class BuzzerProgram
{
public:
    explicit BuzzerProgram(BuzzerSettings settings);

    MainForm& mainForm() { return main_; }
    BackdropForm& backdropForm() { return backdrop_; }
    ConsoleSearch& consoleSearch() { return search_; }

    // Loads the main window; its created handler loads the backdrop.
    void start();

private:
    BuzzerSettings settings_;
    MainForm main_;
    BackdropForm backdrop_;
    ConsoleSearch search_;
};

}  // namespace buzzer
