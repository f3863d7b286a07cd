// Stands in for the support program: appends one line "<argc> <session leader>"
// to "support_ran.txt" beside itself, so a test can see that it was started,
// how often, with how many arguments and whether it runs in its own session.
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::string path = argv[0];
    path = path.substr(0, path.find_last_of('/') + 1) + "support_ran.txt";
    FILE *file = std::fopen(path.c_str(), "a");
    if (!file)
        return 1;
    std::fprintf(file, "%d %d\n", argc, getsid(0) != getsid(getppid()) ? 1 : 0);
    std::fclose(file);
    return 0;
}
