// The program quillmark.
#include "app/shell/ui/ProgramMain.h"

int main(int argc, char** argv) { return app::ProgramMain(argc, argv); }
