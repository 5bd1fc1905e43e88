// Seeds for the batch rule: flags, then the name, PATH, the files and the
// arguments, NUL-separated. A batch file found along PATH and one named
// with its extension, in capitals; ".com" before ".exe" before ".bat"; a
// planted program in the current directory and an empty PATH element; a
// name with a directory; a directory that has a program's name; arguments
// with blanks, quotes and the interpreter's own characters; a DOS command
// text near its 125 characters; COMSPEC missing.
#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    const char host = 2, dos = 3, hostNoComspec = 0, tvm = 6;
    return {
        host + "backup\0/bin:/tools\0/tools/backup.bat\nbackup.bat\0-v\0a b"s,
        host + "REPORT.BAT\0/tools\0/tools/REPORT.BAT\nREPORT.BAT\0\"quoted\"\0&|<>%"s,
        host + "run\0/one:/two\0/two/run.exe\n/one/run.bat\n/two/run.com\0x"s,
        host + "quillet\0/tools:\0quillet\n/tools/quillet.bat\0scott/tiger@hq"s,
        host + "quillet\0:/tools\0quillet.bat\n/tools/quillet\0scott/tiger"s,
        host + "bin/tool\0/x\0bin/tool.bat\n/x/bin/tool\0"s,
        host + "prog\0/d\0/d/prog/\n/d/prog.bat/\n/d/prog.exe\0a"s,
        dos + "rep\0C:\\tools;\\d\\;/e\0rep.bat\n\\d\\rep.bat\n/e/rep.com\0"s +
            std::string(100, 'a'),
        dos + "rep.bat\0\0rep.bat\0"s + std::string(110, 'w'),
        dos + "\\abs\0/x\0\\abs.bat\n/x/\\abs.bat\0"s,
        hostNoComspec + "job\0/x\0/x/job.bat\0arg"s,
        tvm + "job\0/x\0/x/job.bat\n/x/job.bat.exe\0arg"s,
        tvm + "job.bat\0/x\0/x/job.bat\0arg"s,
        host + "none\0-\0none.bat\0"s,
    };
}
