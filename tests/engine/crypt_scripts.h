// Python text the tests' own encrypting and checking scripts are built from, written once: the
// RC4 cipher and the password padding string.
#pragma once

namespace cryptoscripts {

// def rc4(key, data): the data through RC4 under the key, as bytes.
constexpr const char* kRc4 = R"PY(def rc4(key, data):
    s = list(range(256)); j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256; s[i], s[j] = s[j], s[i]
    i = j = 0; out = bytearray()
    for b in data:
        i = (i + 1) % 256; j = (j + s[i]) % 256; s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)
)PY";

// pad: the 32 bytes a password is padded with.
constexpr const char* kPasswordPad = R"PY(pad = bytes.fromhex("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a")
)PY";

}  // namespace cryptoscripts
