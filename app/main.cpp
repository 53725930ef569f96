#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        std::printf("Usage: %s a.ptx classes a.lbl\n", argv[0]);
    return argc < 3 ? 1 : 0;
}
