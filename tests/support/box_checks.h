// What the console's and the buzzer's test rigs do with every message box
// their program shows, whatever the test: check that the box shows its whole
// text, and answer it as a cautious user would when the test has no answer
// of its own.
//
// Public: part of test_support's interface, for its users.
#pragma once

#include "message_box.h"

// Fails the running test (without leaving the answerer) when the box would
// cut its text or its title.
void checkShowsWhole(const ui::BoxRequest& request);

// No to a Yes/No box, OK to any other.
int cautiousAnswer(const ui::BoxRequest& request);
