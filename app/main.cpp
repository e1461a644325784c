#include "app/engine.h"

int main() { return RunApplication(); }
