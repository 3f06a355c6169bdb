// The proxy of the system's Internet settings, as a transfer chooses it for
// an address: its ProxyServer ("host:port", or one per scheme) unless the
// host is in ProxyOverride or is a loopback address.
#pragma once
#include <windows.h>
#include <string>

// The proxy "host:port" for an address of this host and scheme, from the
// system's ProxyServer and ProxyOverride ("host;*.example;<local>"); FALSE to
// go direct (no proxy, a bypassed host, or a loopback address).
BOOL ChooseProxy(const std::wstring& proxy, const std::wstring& proxyBypass, const WCHAR* host, BOOL secure,
                 std::wstring* proxyHost, WORD* proxyPort);
