// Opens a page from disk in Firefox with no window, through puppeteer-core and
// WebDriver BiDi, waits until its script has said how the program ended, and
// prints the page as it then stands, as Chromium's --dump-dom does, and on
// standard error each thing that the page's own policy
// (Content-Security-Policy) blocked.
//
//   node .ci/headless-firefox.js PAGE
//
// FIREFOX names the browser where it is not firefox-esr on PATH; node finds
// puppeteer-core where it finds modules (NODE_PATH, say).
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const url = require("node:url");
const puppeteer = require("puppeteer-core");

// puppeteer starts the browser by its path, not its name.
function onPath(name) {
    const directories = (process.env.PATH || "").split(path.delimiter);
    return directories.map((directory) => path.join(directory, name)).find(fs.existsSync) || name;
}

async function show(page) {
    const browser = await puppeteer.launch({
        browser: "firefox",
        executablePath: process.env.FIREFOX || onPath("firefox-esr"),
        headless: true,
    });
    try {
        const tab = await browser.newPage();
        // The policy reports what it blocks as events, which a script that
        // runs before the page's own collects.
        await tab.evaluateOnNewDocument(() => {
            window.blockedByPolicy = [];
            document.addEventListener("securitypolicyviolation", (event) =>
                window.blockedByPolicy.push(
                    `Content-Security-Policy: ${event.violatedDirective} blocked ${event.blockedURI}`));
        });
        await tab.goto(url.pathToFileURL(path.resolve(page)).href);
        // The page says "running" until the program has ended.
        await tab.waitForFunction(() => document.getElementById("status")?.textContent !== "running",
                                  { timeout: 10000 }).catch(() => {});
        console.log(await tab.content());
        for (const blocked of await tab.evaluate(() => window.blockedByPolicy)) {
            console.error(blocked);
        }
    } finally {
        await browser.close();
    }
}

const [page] = process.argv.slice(2);
if (!page) {
    console.error("usage: node .ci/headless-firefox.js PAGE");
    process.exit(2);
}
show(page).catch((error) => {
    console.error(`headless-firefox: ${error.message}`);
    process.exitCode = 1;
});
