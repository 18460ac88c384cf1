/*
 * Builds the guide's path and the opener command lines for it or for the local big screen;
 * openGuide starts one without waiting, the big screen when webPort is positive.
 */
#include "guide.h"

#include "numbers.h"
#include "program_services.h"
#include "web_paths.h"

namespace console {

text::Text guidePath()
{
    return text::join({ui::programFolder(), "/guide/index.html"});
}

text::Text guideCommandLine()
{
    return text::join({ui::desktopOpener(), " \"", guidePath(), "\""});
}

text::Text bigScreenCommandLine(int webPort)
{
    return text::join(
        {ui::desktopOpener(), " \"http://127.0.0.1:", text::integerToText(webPort), wire::kHostPath, "\""});
}

void openGuide(int webPort)
{
    ui::startProgram(webPort > 0 ? bigScreenCommandLine(webPort) : guideCommandLine(), false);
}

}  // namespace console
