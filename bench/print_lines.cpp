// Prints a file's lines to standard output with std::cout, flushing each as CompareDemo does: the
// floor against which a CompareDemo run under virtual time, which prints the same lines, is
// measured.
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: print_lines FILE\n";
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "print_lines: cannot read " << argv[1] << "\n";
        return 1;
    }
    for (std::string line; std::getline(file, line);) {
        std::cout << line << '\n' << std::flush;
    }
    return 0;
}
