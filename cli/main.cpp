#include <cstdio>

int main() {
    std::puts("vexla 0.9.0");
    return 0;
}
