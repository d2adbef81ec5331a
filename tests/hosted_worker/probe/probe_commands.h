#pragma once

namespace qvx::hosted_worker_probe {

int run_gate_stress_command(int argc, char** argv);
int run_services_command(int argc, char** argv);
int run_package_command(int argc, char** argv);
int run_envelope_command(int argc, char** argv);
int run_headless_command(int argc, char** argv);
int run_provider_race_command(int argc, char** argv);
int run_framebuffer_command(int argc, char** argv);
int run_binary_window_command(int argc, char** argv);
int run_host_command(int argc, char** argv);
int run_host_client_command(int argc, char** argv);
int run_session_defaults_command(int argc, char** argv);
int run_lifecycle_race_command(int argc, char** argv);
int run_session_command(int argc, char** argv);
int run_scripted_host_command(int argc, char** argv);
int run_delivery_flood_command(int argc, char** argv);

}
