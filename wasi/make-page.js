// Writes the page with the module inside it, in base64, so that the one
// file runs where it is opened, with no server and no other file.
//
//   node make-page.js PAGE-TEMPLATE MODULE.wasm PAGE
"use strict";

const fs = require("node:fs");

const [template, modulePath, page] = process.argv.slice(2);
const parts = fs.readFileSync(template, "utf8").split("@MODULE@");
if (parts.length !== 2) {
    console.error(`make-page: ${template} should hold @MODULE@ once`);
    process.exit(1);
}
fs.writeFileSync(page, parts.join(fs.readFileSync(modulePath).toString("base64")));
