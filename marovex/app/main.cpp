#include <iostream>

int main()
{
    std::cout << "Marovex" << std::endl;
    return 0;
}
