#!/usr/bin/env node
// Runs swapdemo.wasm, the WebAssembly build of swapdemo, under node's WASI,
// as the native program runs: its arguments and environment passed through,
// node's standard streams as its own, and its exit status as node's. The
// module stands beside this runner where both were copied into one
// directory, and in share/swapdemo beside bin/ where they were installed.
//
//   swapdemo [ARGUMENT...]        or, where scripts cannot be run by name,
//   node swapdemo [ARGUMENT...]
//
// Two things node does not let the program see: a standard stream closed at
// start-up, which node opens on /dev/null first, and a reader that has gone,
// since node ignores SIGPIPE, so that the program reports EPIPE and exits 1
// where the native program is ended by the signal.
"use strict";

const fs = require("node:fs");
const path = require("node:path");

// node warns on standard error, once, that its WASI is experimental. That
// line would read as the program's own, so this warning alone is held back.
const emitWarning = process.emitWarning;
process.emitWarning = function (warning, ...rest) {
    const type = typeof rest[0] === "object" ? rest[0]?.type : rest[0];
    if (type === "ExperimentalWarning" && String(warning).startsWith("WASI")) {
        return;
    }
    emitWarning.call(this, warning, ...rest);
};
const { WASI } = require("node:wasi");

// Runs the module at modulePath as a program named name, and gives its exit
// status. getImportObject() is node 20's; wasiImport serves 18 as well.
function runModule(modulePath, name, args) {
    const wasi = new WASI({
        version: "preview1",
        args: [name, ...args],
        env: process.env,
        returnOnExit: true,
    });
    const module = new WebAssembly.Module(fs.readFileSync(modulePath));
    const instance = new WebAssembly.Instance(module, {
        wasi_snapshot_preview1: wasi.wasiImport,
    });
    return wasi.start(instance) ?? 0;
}

module.exports = { runModule };

if (require.main === module) {
    const beside = path.join(__dirname, "swapdemo.wasm");
    const installed = path.join(__dirname, "..", "share", "swapdemo", "swapdemo.wasm");
    process.exitCode = runModule(fs.existsSync(beside) ? beside : installed, "swapdemo",
                                 process.argv.slice(2));
}
