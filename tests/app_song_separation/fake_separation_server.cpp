// A fake separation server, installed as the interpreter of a test project tree
// (venv/bin/python3). It is started with one argument, the "server.py" of that
// tree, and reads its behaviour from it, one key=value a line:
//   banner=<n>             n noise lines before the ready line
//   ready=<text>           the ready line (default READY)
//   stray=1                a reply line before the ready line, when nobody asked
//   exit_before_ready=<c>  exits with code c instead of getting ready
//   never_ready=1          never gets ready
//   reply=ok               writes both stems, answers ok with duration = the output folder's
//                          name when it is a number, else the request's number in this server
//   reply=raw:<line>       writes both stems, answers <line> as it is
//   reply=nostems          answers ok without writing the stems
//   reply=none             never answers
//   reply=crash_first      the first server of the tree exits when asked; later ones answer ok
//   reply=silent_first     the first server of the tree never answers; later ones answer ok
//   reply=endless          writes 64 MiB without a line end, then waits to be killed
// Every start appends a line to <server.py>.starts.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::map<std::string, std::string> readBehaviour(const std::string& path)
{
    std::map<std::string, std::string> behaviour;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) behaviour[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return behaviour;
}

int countStart(const std::string& script)
{
    const std::string counter = script + ".starts";
    int earlier = 0;
    {
        std::ifstream in(counter);
        for (std::string line; std::getline(in, line);) ++earlier;
    }
    std::ofstream(counter, std::ios::app) << "start\n";
    return earlier + 1;
}

void writeStems(const std::string& folder)
{
    std::ofstream(folder + "/guitar_proxy.wav") << "g";
    std::ofstream(folder + "/rest.wav") << "r";
}

void sleepForever()
{
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 64;
    const std::string script = argv[1];
    auto behaviour = readBehaviour(script);
    const int start = countStart(script);

    for (int i = 0; i < std::atoi(behaviour["banner"].c_str()); ++i) std::cout << "loading part " << i + 1 << std::endl;
    std::cerr << "fake server starting" << std::endl;
    if (behaviour.count("exit_before_ready")) return std::atoi(behaviour["exit_before_ready"].c_str());
    if (behaviour.count("never_ready")) sleepForever();
    if (behaviour.count("stray")) std::cout << R"({"ok":true,"sample_rate":1,"duration_seconds":999})" << std::endl;
    std::cout << (behaviour.count("ready") ? behaviour["ready"] : std::string("READY")) << std::endl;

    std::string reply = behaviour.count("reply") ? behaviour["reply"] : std::string("ok");
    if (reply == "crash_first" || reply == "silent_first") {
        if (start > 1) reply = "ok";
    }
    int served = 0;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "__shutdown__") return 0;
        const auto request = nlohmann::json::parse(line);
        const std::string folder = request.at("output_dir").get<std::string>();
        ++served;
        if (reply == "crash_first") return 3;
        if (reply == "none" || reply == "silent_first") continue;
        if (reply == "endless") {
            const std::string block(1 << 20, 'x');
            for (int i = 0; i < 64; ++i) std::cout << block;
            std::cout.flush();
            sleepForever();
        }
        if (reply != "nostems") writeStems(folder);
        if (reply.rfind("raw:", 0) == 0)
            std::cout << reply.substr(4) << std::endl;
        else {
            const std::string name = folder.substr(folder.find_last_of('/') + 1);
            const bool numbered = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
            std::cout << R"({"ok":true,"sample_rate":44100,"duration_seconds":)" << (numbered ? name : std::to_string(served))
                      << "}" << std::endl;
        }
    }
    return 0;
}
