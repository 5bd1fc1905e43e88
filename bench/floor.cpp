// The floor for a first frame: puts the terminal in raw mode, writes the
// bytes of a file (tvm's own first frame, as the benchmark runner recorded
// it) in one write(), waits for a key and puts the terminal back. Nothing
// else: no script, no terminfo, no grid. Built static like tvm.
//
//   floor FILE
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    static char frame[1 << 16];
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 2;
    ssize_t n = read(fd, frame, sizeof frame);
    close(fd);
    if (n < 0) return 2;
    termios saved{};
    tcgetattr(0, &saved);
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSADRAIN, &raw);
    (void)!write(1, frame, static_cast<size_t>(n));
    char key;
    (void)!read(0, &key, 1);
    tcsetattr(0, TCSADRAIN, &saved);
    return 0;
}
