#include "app/engine.h"
#include "demo/demo_main.h"

int main() { return RunApplication(DemoMain); }
