// The setup program: the application object runs the dialog and its exit code ends the process.
#include "setup/setupDialog.h"

int main(int argc, char** argv) {
    TsetupApp application;
    return application.run(argc, argv);
}
