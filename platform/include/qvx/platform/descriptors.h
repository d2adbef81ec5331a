#pragma once

#include <sys/types.h>

#include <cstddef>

struct msghdr;

namespace qvx::platform {

// Descriptors are created close-on-exec in one step, so a child started
// from another thread can never inherit a half-prepared one.
bool create_socket_pair(int descriptors[2], int* error);
bool create_pipe(int descriptors[2], int* error);

// Sends never raise SIGPIPE: a peer that went away is an ordinary error.
bool suppress_sigpipe(int socket, int* error);
ssize_t send_message(int socket, const msghdr* message, int flags);
ssize_t send_bytes(int socket, const void* data, std::size_t size, int flags);

// Received descriptors arrive close-on-exec.
ssize_t receive_message(int socket, msghdr* message, int flags);

// Room for the control data of a message carrying `count` descriptors.
std::size_t descriptor_control_space(std::size_t count);

// Closes every descriptor from `first` up, except `keep` (-1 for none).
// Allocates nothing: safe between fork and exec.
void close_descriptors_from(int first, int keep);

} // namespace qvx::platform
