// SHA-1 of a byte string, for matching what a server hashed (Tiny Tiny RSS
// keeps a headline's guid as its SHA-1), not for security. In-process: the
// system's provider costs a handle and a hash object per call, and a sync
// hashes every headline key it matches.
#pragma once
#include <array>
#include <string>

std::array<unsigned char, 20> Sha1Of(const std::string& bytes);
