// Seeds for the key decoder: the sequences of the terminal families it
// knows, Alt in its forms, escape strings, pastes, mouse reports and text. The first byte
// of each input sets the time-outs and the encoding.
#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    return {
        std::string("\x80", 1) + "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOB\x1b[H\x1b[F\x1b[1~\x1b[4~",
        std::string("\x81", 1) + "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[Z\x1b[E\x1bOE\x1b[G",
        std::string("\x02", 1) + "\x1bOP\x1bOQ\x1b[15~\x1b[17~\x1b[21~\x1b[24~\x1b[1;3P\x1b[11~",
        std::string("\x03", 1) + "\x1b[[A\x1b[[E\x1b[25~\x1b[1;5A\x1b[1;2P\x1b[200~x\x1b[201~",
        std::string("\x84", 1) + "\x1bt\x1bx\x1b\x1b\xc3\xb4\xc3\xa1\xe9\xf4\x1b\x7f\x7f\x08\x00",
        std::string("\x05", 1) + "scott/tiger\r\t\x1b"
                                 "a\x03q\x1b[99;99;99X\x1b[?1;2c",
        std::string("\x86", 1) + "\xe2\x95\x94\xf0\x9f\x98\x80\xc3\x1b[\x1bO",
        std::string("\x87", 1) + "\x1b]11;rgb:0000/0000/0000\x07\x1b]0;t\x1b\\\x1bP1$r0m\x1b\\"
                                 "\x1b_Gi=1\x1b\\\x1b^x\x07\x1bXy\x18\x1b]0;\x1b[A",
        std::string("\x08", 1) + "\x9d"
                                 "0;t\x9c\x90q\x1b\\\x1b[200~a\r\nb\x1b[201~\x1b[200~\x1b[20",
        std::string("\x89", 1) + "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<65;3;4M\x1b[<22;1;1M\x1b[M !!"
                                 "\x1b[M#+%\x1b[32;10;5M\x1b[<0;;5M\x1b[M \x1b[A",
    };
}
