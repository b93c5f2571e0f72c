// Runs any WASI module under node as swapdemo's runner runs swapdemo.wasm:
// CMake's emulator for what the wasi toolchain builds, the tests among them.
//
//   node run-module.js MODULE.wasm [ARGUMENT...]
"use strict";

const path = require("node:path");
const { runModule } = require("./swapdemo.js");

const [modulePath, ...args] = process.argv.slice(2);
process.exitCode = runModule(modulePath, path.basename(modulePath, ".wasm"), args);
