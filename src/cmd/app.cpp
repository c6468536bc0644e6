// The agent's entry point. It interprets no arguments.

#include "internal/app/app.h"

int main() { app::Run(); }
