// Prints where every control of the programs' windows lies, from the very
// tables the forms build from, for the end-to-end tests and the guide's
// screenshots to click controls by name:
//
//   dump_layout FILE
//
// writes one line per control, "WINDOW NAME LEFT TOP WIDTH HEIGHT": the
// window (console, buzzer, backdrop), the control's form name in UTF-8 (the
// scripts are UTF-8) and its rectangle in the window's client area.
#include "backdrop_layout.h"
#include "console_layout.h"
#include "gbk.h"
#include "main_layout.h"

#include <cstdio>
#include <fstream>

namespace {

void dump(std::ofstream& out, const char* window, ui::ControlTable table)
{
    for (const ui::ControlRow& row : table) {
        const ui::Rect r = ui::rectInWindow(table, row);
        out << window << ' ' << gbk::toQString(row.name).toStdString() << ' ' << r.left << ' '
            << r.top << ' ' << r.width << ' ' << r.height << '\n';
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: dump_layout FILE\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1]);
    dump(out, "console", console::kConsoleLayout);
    dump(out, "buzzer", buzzer::kMainLayout);
    dump(out, "backdrop", buzzer::kBackdropLayout);
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
