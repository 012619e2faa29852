#pragma once

#include <string>

#include "host/app.h"

// The two places where server supervision hands over to the updater.

// After the port is known: the launch's automatic check, when the updater
// allows one (installable, a public key, no failed update, Idle -> Checking).
void updater_automatic_check(const host::App& app);

// A normal exit with code 3 before any port: the newer-catalogue mode on
// window `main`, based on the launch page's URL.
void updater_newer_catalog(const host::App& app, const std::string& launch_url);
