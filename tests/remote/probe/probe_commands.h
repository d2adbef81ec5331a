#pragma once

namespace qvx::remote_probe {

// Each command reads its standard input, prints one JSON line and returns the exit status.
int run_encode_command(int argc, char** argv);
int run_decode_command(int argc, char** argv);

}
