// zarvo-factory-bank FOLDER: writes the factory presets into FOLDER (factory_presets/ in the
// source tree is made with it).
#include <iostream>

#include "factory_bank.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zarvo-factory-bank FOLDER" << std::endl;
        return 2;
    }
    return zarvo::write_factory_bank(argv[1], std::cout) ? 0 : 1;
}
