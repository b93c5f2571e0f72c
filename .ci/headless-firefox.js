// Opens a page from disk in Firefox with no window, in a profile of its own
// that is thrown away, waits until its script has said how the program
// ended, and prints the page as it then stands, as Chromium's --dump-dom
// does, and on standard error every message of the page's own policy
// (Content-Security-Policy) in the browser's console. It speaks Marionette,
// Firefox's own remote protocol, which needs nothing beyond node.
//
//   node .ci/headless-firefox.js PAGE
//
// FIREFOX names the browser where it is not firefox-esr on PATH.
"use strict";

const childProcess = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const url = require("node:url");

const [page] = process.argv.slice(2);
if (!page) {
    console.error("usage: node .ci/headless-firefox.js PAGE");
    process.exit(2);
}

// One Marionette connection: each message is its length, a colon and JSON.
function connect(port) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(port, "127.0.0.1");
        let buffer = Buffer.alloc(0);
        let nextId = 1;
        const waiting = new Map();
        let greeted = null;
        const greeting = new Promise((done) => (greeted = done));
        socket.on("data", (data) => {
            buffer = Buffer.concat([buffer, data]);
            for (;;) {
                const colon = buffer.indexOf(":");
                if (colon < 0) return;
                const length = Number(buffer.subarray(0, colon).toString());
                if (buffer.length < colon + 1 + length) return;
                const message = JSON.parse(buffer.subarray(colon + 1, colon + 1 + length).toString());
                buffer = buffer.subarray(colon + 1 + length);
                if (!Array.isArray(message)) {
                    greeted(message);
                } else {
                    const [, id, error, result] = message;
                    const { resolve: done, reject: failed } = waiting.get(id);
                    waiting.delete(id);
                    error ? failed(new Error(`${error.error}: ${error.message}`)) : done(result);
                }
            }
        });
        socket.on("error", reject);
        socket.on("connect", () => {
            const send = (command, parameters = {}) =>
                new Promise((done, failed) => {
                    const id = nextId++;
                    waiting.set(id, { resolve: done, reject: failed });
                    const body = JSON.stringify([0, id, command, parameters]);
                    socket.write(`${Buffer.byteLength(body)}:${body}`);
                });
            greeting.then(() => resolve({ send, close: () => socket.destroy() }));
        });
    });
}

async function connectWhenListening(port, firefox) {
    for (let attempt = 0; attempt < 300; attempt++) {
        if (firefox.exitCode !== null) throw new Error(`firefox exited with ${firefox.exitCode}`);
        try {
            return await connect(port);
        } catch {
            await new Promise((done) => setTimeout(done, 100));
        }
    }
    throw new Error("firefox did not start listening for Marionette within 30 seconds");
}

async function main() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "swapdemo-firefox-"));
    // A port of its own, and none of Firefox's own connections to the network.
    const port = 20000 + (process.pid % 20000);
    fs.writeFileSync(path.join(profile, "user.js"), [
        `user_pref("marionette.port", ${port});`,
        'user_pref("app.update.disabledForTesting", true);',
        'user_pref("browser.shell.checkDefaultBrowser", false);',
        'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
        'user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);',
    ].join("\n"));
    const firefox = childProcess.spawn(process.env.FIREFOX || "firefox-esr",
        ["--headless", "--marionette", "--remote-allow-system-access", "--no-remote",
         "--profile", profile],
        { stdio: ["ignore", "ignore", "ignore"], env: { ...process.env, TMPDIR: profile } });
    try {
        const marionette = await connectWhenListening(port, firefox);
        await marionette.send("WebDriver:NewSession", { capabilities: {} });
        await marionette.send("WebDriver:Navigate", { url: url.pathToFileURL(path.resolve(page)).href });
        // The page says "running" until the program has ended.
        let dom = "";
        for (let attempt = 0; attempt < 100; attempt++) {
            const { value } = await marionette.send("WebDriver:ExecuteScript", {
                script: "return document.documentElement.outerHTML;", args: [] });
            dom = value;
            if (!dom.includes('<pre id="status">running</pre>')) break;
            await new Promise((done) => setTimeout(done, 100));
        }
        console.log(dom);
        await marionette.send("Marionette:SetContext", { value: "chrome" });
        const { value: messages } = await marionette.send("WebDriver:ExecuteScript", {
            script: "return Services.console.getMessageArray().map((m) => m.message);",
            args: [] });
        for (const message of messages.filter((m) => /Content-Security-Policy/.test(m))) {
            console.error(message);
        }
        await marionette.send("Marionette:Quit", { flags: ["eForceQuit"] }).catch(() => {});
        marionette.close();
    } finally {
        if (firefox.exitCode === null) {
            await new Promise((done) => {
                const timer = setTimeout(() => firefox.kill("SIGKILL"), 10000);
                firefox.on("exit", () => (clearTimeout(timer), done()));
                firefox.kill("SIGTERM");
            });
        }
        fs.rmSync(profile, { recursive: true, force: true });
    }
}

main().catch((error) => {
    console.error(`headless-firefox: ${error.message}`);
    process.exitCode = 1;
});
