// Child process for the prefs crash tests; the parent kills it and then inspects the save.
//
//   prefs_crash_child DIR loop       writes and flushes forever. Prints "ready N" once open (N
//                                    the sequence number found on disk), then N+1, N+2, ... each
//                                    after the flush that saved it has returned.
//   prefs_crash_child DIR unflushed  saves kept=1, then writes kept=3 and lost=2 without a
//                                    flush and kills itself.
//   prefs_crash_child DIR clean      writes clean=7 without a flush and returns from main, so
//                                    that the store is destroyed as at a clean exit.
//
// In loop mode, the save after sequence number S holds seq=S, half=S/2, and k<j> for each j in
// 0..49 equal to the largest s <= S with s % 50 == j, so the parent can tell from S alone what
// every value must be.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/prefs.h"

namespace {

// Unbuffered: a line the parent reads is a flush that returned, whatever happens next.
void say(const std::string& line) {
    const std::string out = line + "\n";
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n <= 0) std::_Exit(3);
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR loop|unflushed\n", argv[0]);
        return 2;
    }
    auto store = wh::PrefsStore::open(argv[1]);
    if (!store->persistent()) return 2;

    if (std::strcmp(argv[2], "unflushed") == 0) {
        store->setInt("kept", 1);
        if (!store->flush()) return 1;
        store->setInt("kept", 3);
        store->setInt("lost", 2);
        std::raise(SIGKILL);
        return 1;
    }

    if (std::strcmp(argv[2], "clean") == 0) {
        store->setInt("clean", 7);
        return 0;
    }

    int seq = store->getInt("seq");
    say("ready " + std::to_string(seq));
    for (;;) {
        ++seq;
        store->setInt("seq", seq);
        store->setFloat("half", static_cast<float>(seq) * 0.5f);
        store->setInt("k" + std::to_string(seq % 50), seq);
        if (!store->flush()) return 1;
        say(std::to_string(seq));
    }
}
