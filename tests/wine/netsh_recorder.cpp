// Stands in for netsh.exe in a test's Wine prefix (Wine's own netsh knows no
// firewall): appends each command line it is started with to
// C:\netsh-calls.txt, UTF-8, one line a call, and reports success.
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), size, nullptr, nullptr);
    FILE* log = std::fopen("C:\\netsh-calls.txt", "ab");
    if (!log)
        return 1;
    std::fprintf(log, "%s\n", utf8.c_str());
    std::fclose(log);
    return 0;
}
