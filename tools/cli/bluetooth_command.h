// `saferplus bt ar|ar-prime|e1|e21|e22|e3`: the Bluetooth security functions
// on named hex arguments, results printed in hex.
#ifndef SAFERPLUS_TOOLS_BLUETOOTH_COMMAND_H
#define SAFERPLUS_TOOLS_BLUETOOTH_COMMAND_H

namespace cli {

// argv[first] is the function's name. Throws cli::Error; returns the exit status.
int run_bluetooth(int argc, char** argv, int first);

}  // namespace cli

#endif
