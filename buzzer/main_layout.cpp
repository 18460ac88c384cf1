/*
 * Describes the main window's seven controls as rows of form name, kind, first text and rectangle,
 * and exposes them as kMainLayout for MainForm to build from.
 */
#include "main_layout.h"

namespace buzzer {

namespace {

using enum ui::ControlKind;

constexpr ui::ControlRow kRows[] = {
    {"标签3", Label, "服务器IP地址:", {18, 172, 80, 24}, {}},
    {"编辑框2", SingleLineEdit, "127.0.0.1", {111, 171, 153, 24}, {}},
    {"标签2", Label, "", {292, 18, 164, 142}, {}},
    {"标签1", Label, "选手姓名", {15, 13, 56, 24}, {}},
    {"编辑框1", SingleLineEdit, "选手01", {72, 15, 112, 23}, {}},
    {"按钮2", Button, "抢答(回车)", {15, 50, 265, 110}, {}},
    {"按钮1", Button, "连接服务器", {197, 10, 80, 32}, {}},
};

}  // namespace

const ui::ControlTable kMainLayout = kRows;

}  // namespace buzzer
