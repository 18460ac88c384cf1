/*
 * Lists the backdrop's controls for BackdropForm; the picture, listed first, lies above the
 * credits.
 */
#include "backdrop_layout.h"

namespace buzzer {

namespace {

using enum ui::ControlKind;

constexpr ui::ControlRow kRows[] = {
    {"图片框1", PictureBox, "", {0, 0, 120, 100}, {}},
    {"标签1", Label, "Kesta简洁抢答器 · 祝比赛顺利", {8, 24, 32, 16}, {}},
};

}  // namespace

const ui::ControlTable kBackdropLayout = kRows;

}  // namespace buzzer
