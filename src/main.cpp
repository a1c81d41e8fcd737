#include "app/app.h"

// The process entry: everything is assembled by app_lib::run.
int main(int argc, char** argv) { return qv::app_lib::run(argc, argv); }
