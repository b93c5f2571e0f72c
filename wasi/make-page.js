// Writes the page with the module inside it, in base64, so that the one
// file runs where it is opened, with no server and no other file, and with
// a policy that lets it run its own script and style, named by their
// SHA-256 hashes, and compile WebAssembly, and nothing else.
//
//   node make-page.js PAGE-TEMPLATE MODULE.wasm PAGE
"use strict";

const crypto = require("node:crypto");
const fs = require("node:fs");

function fail(message) {
    console.error(`make-page: ${message}`);
    process.exit(1);
}

// The hash of the one element's text that the policy allows, as CSP writes it.
function hashOf(page, element) {
    const found = [...page.matchAll(new RegExp(`<${element}>([^]*?)</${element}>`, "g"))];
    if (found.length !== 1) fail(`the page should hold one <${element}>, not ${found.length}`);
    return `'sha256-${crypto.createHash("sha256").update(found[0][1]).digest("base64")}'`;
}

const [template, modulePath, page] = process.argv.slice(2);
const text = fs.readFileSync(template, "utf8");
if (text.split("@MODULE@").length !== 2 || text.split("@POLICY@").length !== 2) {
    fail(`${template} should hold @MODULE@ and @POLICY@ once each`);
}
const policy = [
    "default-src 'none'",
    `script-src ${hashOf(text, "script")} 'wasm-unsafe-eval'`,
    `style-src ${hashOf(text, "style")}`,
    "base-uri 'none'",
    "form-action 'none'",
].join("; ");
const moduleText = fs.readFileSync(modulePath).toString("base64");
fs.writeFileSync(page, text.replace("@POLICY@", () => policy).replace("@MODULE@", () => moduleText));
