// What one long read costs the buzzer: reads of 16 KiB to 8 MiB, all locks or
// locks then a notice, handled by the buzzer's command dispatch, against one
// split of the same bytes (a single pass over them) and, up to 64 KiB,
// against splitting the rest again after each lock, as the buzzer once did
// (2 MiB of locks took ten minutes that way), in one run.
//
//   build/bench/buzzer_read          (offscreen by default)
#include "bench_support.h"
#include "commands.h"
#include "main_form.h"
#include "program_services.h"
#include "wire.h"

#include <QApplication>

#include <cstdio>
#include <string>

namespace {

std::string repeated(std::string_view piece, size_t bytes)
{
    std::string out;
    out.reserve(bytes);
    while (out.size() + piece.size() <= bytes)
        out += piece;
    return out;
}

// The former way: one split of the whole rest per lock at its front.
void resplitPerLock(std::string rest)
{
    while (wire::split(rest).code == wire::kLockBuzzers && rest.size() > 2)
        rest.erase(0, 2);
}

}  // namespace

int main(int argc, char** argv)
{
    offscreenUnlessChosen();
    QApplication app(argc, argv);
    ui::installBeeper([] {});
    buzzer::MainForm form;

    std::printf("%9s %-22s %12s %12s %16s\n", "read", "holding", "dispatch", "one split",
                "re-split per lock");
    for (size_t kib : {16, 32, 64, 1024, 2048, 8192}) {
        const size_t bytes = kib * 1024;
        for (const auto& [what, read] :
             {std::pair{"locks", repeated("ST", bytes)},
              std::pair{"locks, then a notice",
                        repeated("ST", bytes / 2) + "TZ" + repeated("ab", bytes / 2)}}) {
            const double dispatch = millisecondsOf([&] { buzzer::commands::dispatch(form, read); });
            const double split = millisecondsOf([&] { (void)wire::split(read); });
            std::printf("%5zu KiB %-22s %9.1f ms %9.1f ms", kib, what, dispatch, split);
            if (kib <= 64)
                std::printf(" %13.1f ms\n", millisecondsOf([&] { resplitPerLock(read); }));
            else
                std::printf(" %16s\n", "-");
        }
    }
    return 0;
}
