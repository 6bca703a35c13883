// Writes the sample ZEK analysis of the test builder into a directory (made when missing):
//   zek_sample_writer <directory>
// A tool of the tests and the demonstration; never part of the program.

#include <exception>
#include <filesystem>
#include <iostream>

#include "plaxtesting/ZekAnalysisBuilder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zek_sample_writer <directory>\n";
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        std::cout << testsupport::dorvel::SampleZekAnalysis().WriteTo(argv[1]) << "\n";
    } catch (const std::exception& error) {
        std::cerr << "zek_sample_writer: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
