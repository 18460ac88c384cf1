// Makes a window's controls from its table (control_table.h). Called once by
// each form's constructor; the form then takes typed pointers to the
// controls it works with through findControl (form_name.h) and gives them
// the settings a table row does not hold (colours, fonts, columns, …).
//
// Public: part of ui's interface, for its users.
#pragma once

#include "control_table.h"

class QWidget;

namespace ui {

// Creates every row's control in table order, places it in its parent (the
// window, or the group box the row names, which must come before it) and
// gives it the row's text. A parent that is no group box made before the
// row is a programming error and ends the program.
void buildControls(QWidget& form, ControlTable table);

}  // namespace ui
