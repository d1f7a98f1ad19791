// Drives the studio page of a served program in headless Chromium and prints
// what a user would see, one "key: value" line per check.
// Usage: node studio_check.mjs <chromium> <base url>
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const [executablePath, base] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), "vexla-studio-"));
const report = (key, value) => console.log(`${key}: ${value}`);

const context = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  timeout: 20000,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});
try {
  const page = context.pages()[0] || (await context.newPage());
  page.setDefaultTimeout(10000);
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));

  await page.goto(base + "/forge");
  await page.waitForSelector(".nav-item");
  report("title", await page.title());
  report("api", await page.textContent("#api-title"));
  report("badges", (await page.textContent("#badge-oas")) + " | " + (await page.textContent("#badge-version")));
  report("counts", await page.textContent("#api-counts"));
  const navItems = await page.$$eval(".nav-item", (items) =>
    items.map((item) => item.querySelector(".method").textContent + " " + item.querySelector(".nav-path").textContent)
  );
  report("nav", navItems.join(" | "));
  const groups = await page.$$eval(".nav-group-title", (titles) =>
    titles.map((t) => t.textContent.replace(/(\d+)$/, " $1"))
  );
  report("groups", groups.join(" | "));

  // Filter with the "/" key, then by method.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press("/");
  report("filter focused", await page.evaluate(() => document.activeElement.id));
  await page.keyboard.type("HEALTH");
  report("filtered", (await page.$$eval(".nav-item .nav-path", (p) => p.map((x) => x.textContent))).join(" | "));
  await page.fill("#filter", "");
  await page.click('#method-filters button[data-method="POST"]');
  report("post only", (await page.$$eval(".nav-item .nav-path", (p) => p.map((x) => x.textContent))).join(" | "));
  await page.click('#method-filters button[data-method="ALL"]');

  // Authorization kept in sessionStorage and sent with requests.
  await page.click("#btn-auth");
  await page.fill("#auth-bearer", "secret-token");
  await page.fill("#auth-header-value", "key-1");
  await page.click("#auth-close");
  report("stored auth", await page.evaluate(() => sessionStorage.getItem("vexla-studio-auth")));

  // Open an operation from the sidebar, fill its path parameter and send.
  const getCard = await page.getAttribute('.nav-item:has(.nav-path:text-is("/users/{id}"))', "data-op");
  await page.click(`.nav-item[data-op="${getCard}"]`);
  await page.fill(`#${getCard} .path-param`, "42");
  await page.click(`#${getCard} .op-send`);
  await page.waitForSelector(`#${getCard} .result-status`);
  report("get status", await page.textContent(`#${getCard} .result-status`));
  report("get time", await page.textContent(`#${getCard} .result-time`));
  report("get size", await page.textContent(`#${getCard} .result-size`));
  report("get body", (await page.textContent(`#${getCard} .op-result pre.code`)).replace(/\s+/g, " "));
  await page.click(`#${getCard} .op-result .tab[data-tab="Headers"]`);
  report("get headers has length", /content-length: \d+/.test(await page.textContent(`#${getCard} .op-result pre.code`)));
  await page.click(`#${getCard} .tab[data-tab="cURL"]`);
  report("curl", JSON.stringify(await page.textContent(`#${getCard} > .op-body > div:last-child pre.code`)));
  await page.click(`#${getCard} .tab[data-tab="Vexla"]`);
  report("vexla snippet", JSON.stringify(await page.textContent(`#${getCard} > .op-body > div:last-child pre.code`)));

  // A body that is not JSON is refused before sending; a JSON body is sent.
  const postCard = await page.getAttribute('.nav-item:has(.method:text-is("POST"))', "data-op");
  await page.click(`.nav-item[data-op="${postCard}"]`);
  await page.fill(`#${postCard} .op-body-editor`, "{not json");
  await page.click(`#${postCard} .op-send`);
  report("invalid body", await page.textContent(`#${postCard} .op-error`));
  await page.fill(`#${postCard} .op-body-editor`, '{"name":"Ada"}');
  await page.click(`#${postCard} .op-send`);
  await page.waitForSelector(`#${postCard} .result-status`);
  report("post status", await page.textContent(`#${postCard} .result-status`));

  // The free-form panel reaching a path without a route.
  await page.fill("#console-path", "/missing");
  await page.click("#console-send");
  await page.waitForSelector("#console-result .result-status");
  report("console status", await page.textContent("#console-result .result-status"));

  // Theme: the opposite of the system's is stored, the system's own removes the key.
  await page.click("#btn-theme");
  const first = await page.evaluate(() => [document.documentElement.dataset.theme, localStorage.getItem("vexla-studio-theme")]);
  await page.click("#btn-theme");
  const second = await page.evaluate(() => [document.documentElement.dataset.theme, localStorage.getItem("vexla-studio-theme")]);
  report("theme", `${first[0]}/${first[1]} then ${second[0]}/${second[1]}`);

  report("page errors", pageErrors.length ? pageErrors.join(" | ") : "none");
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
