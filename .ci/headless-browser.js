// Opens a page from disk in Chromium or Firefox with no window, through
// puppeteer-core, in a profile of its own that is thrown away, waits until
// its script has said how the program ended, and prints the page as it then
// stands, and on standard error each thing that the page's own policy
// (Content-Security-Policy) blocked; or, with --screenshot, pictures it.
//
//   node .ci/headless-browser.js chromium|firefox PAGE [--screenshot PNG WIDTHxHEIGHT]
//
// CHROMIUM and FIREFOX name the browsers where they are not chromium and
// firefox-esr on PATH; node finds puppeteer-core where it finds modules
// (NODE_PATH, say).
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const url = require("node:url");
const puppeteer = require("puppeteer-core");

// puppeteer starts a browser by its path, not its name.
function onPath(name) {
    const directories = (process.env.PATH || "").split(path.delimiter);
    return directories.map((directory) => path.join(directory, name)).find(fs.existsSync) || name;
}

async function show(kind, page, screenshot, size) {
    // In /tmp, whatever TMPDIR says: Chromium keeps a socket in its profile,
    // whose path must fit in 107 bytes.
    const profile = fs.mkdtempSync(path.join("/tmp", "headless-browser-"));
    const chromium = kind === "chromium";
    const browser = await puppeteer.launch({
        browser: chromium ? "chrome" : "firefox",
        executablePath: chromium ? process.env.CHROMIUM || onPath("chromium")
                                 : process.env.FIREFOX || onPath("firefox-esr"),
        headless: true,
        userDataDir: profile,
        env: { ...process.env, TMPDIR: profile },
        // Chromium's sandbox will not start as root, which only a throwaway
        // CI machine should be, nor should it reach the network of its own.
        args: chromium ? ["--disable-gpu", "--disable-background-networking", "--no-first-run",
                          ...(os.userInfo().uid === 0 ? ["--no-sandbox"] : [])] : [],
    });
    try {
        const tab = await browser.newPage();
        if (size) {
            const [width, height] = size.split("x").map(Number);
            await tab.setViewport({ width, height });
        }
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
        if (screenshot) {
            await tab.screenshot({ path: screenshot });
            console.log(`${screenshot}: ${size}`);
        } else {
            console.log(await tab.content());
        }
        for (const blocked of await tab.evaluate(() => window.blockedByPolicy)) {
            console.error(blocked);
        }
    } finally {
        await browser.close();
        fs.rmSync(profile, { recursive: true, force: true });
    }
}

const [kind, page, option, screenshot, size] = process.argv.slice(2);
if (!["chromium", "firefox"].includes(kind) || !page ||
    (option !== undefined && (option !== "--screenshot" || !/^[0-9]+x[0-9]+$/.test(size || "")))) {
    console.error("usage: node .ci/headless-browser.js chromium|firefox PAGE " +
                  "[--screenshot PNG WIDTHxHEIGHT]");
    process.exit(2);
}
show(kind, page, screenshot, size).catch((error) => {
    console.error(`headless-browser: ${error.message}`);
    process.exitCode = 1;
});
