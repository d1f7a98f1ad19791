"use strict";
// Vexla Dazed: reads /openapi.json and lets the user browse and try every operation.
(function () {
  const METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE"];
  const BODY_METHODS = new Set(["POST", "PUT", "PATCH"]);
  const SYSTEM_PATHS = new Set(["healthz", "readyz", "metrics"]);
  const AUTH_KEY = "vexla-studio-auth";
  const THEME_KEY = "vexla-studio-theme";
  const FALLBACK_DOCUMENT = {
    openapi: "3.0.3",
    info: {
      title: "Vexla Web API",
      version: "1.0.0",
      description: "No routes registered via web_route() yet; showing fallback endpoints.",
    },
    paths: {
      "/api/status": { get: { summary: "Service health status", parameters: [] } },
      "/healthz": { get: { summary: "Liveness probe", parameters: [] } },
    },
  };

  const $ = (id) => document.getElementById(id);
  const state = {
    operations: [],
    filter: "",
    method: "ALL",
    auth: loadAuth(),
  };

  // ---- small DOM helpers --------------------------------------------------------------

  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [key, value] of Object.entries(props)) {
        if (value === undefined || value === null || value === false) continue;
        if (key === "class") node.className = value;
        else if (key === "text") node.textContent = value;
        else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
        else if (key in node && key !== "list") node[key] = value;
        else node.setAttribute(key, value === true ? "" : value);
      }
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  function methodBadge(method) {
    return el("span", { class: "method method-" + method.toLowerCase(), text: method });
  }

  // The path with its {parameters} highlighted.
  function pathNode(path, className) {
    const node = el("span", { class: className });
    for (const part of path.split(/(\{[^}]+\})/)) {
      if (!part) continue;
      node.append(part.startsWith("{") ? el("span", { class: "param", text: part }) : part);
    }
    return node;
  }

  // ---- theme ----------------------------------------------------------------------------

  const systemDark = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;

  function systemTheme() {
    return systemDark && systemDark.matches ? "dark" : "light";
  }

  function storedTheme() {
    try {
      const value = localStorage.getItem(THEME_KEY);
      return value === "light" || value === "dark" ? value : null;
    } catch (e) {
      return null;
    }
  }

  function applyTheme() {
    document.documentElement.dataset.theme = storedTheme() || systemTheme();
  }

  function toggleTheme() {
    const next = document.documentElement.dataset.theme === "dark" ? "light" : "dark";
    try {
      // Choosing what the system prefers hands the choice back to the system.
      if (next === systemTheme()) localStorage.removeItem(THEME_KEY);
      else localStorage.setItem(THEME_KEY, next);
    } catch (e) {
      /* storage refused: the theme still changes for this page */
    }
    document.documentElement.dataset.theme = next;
  }

  // ---- authorization ------------------------------------------------------------------------

  function loadAuth() {
    const empty = { bearer: "", headerName: "X-API-Key", headerVal: "" };
    try {
      const stored = JSON.parse(sessionStorage.getItem(AUTH_KEY) || "null");
      if (stored && typeof stored === "object") {
        return {
          bearer: String(stored.bearer || ""),
          headerName: String(stored.headerName || "X-API-Key"),
          headerVal: String(stored.headerVal || ""),
        };
      }
    } catch (e) {
      /* unreadable: start empty */
    }
    return empty;
  }

  function saveAuth() {
    try {
      sessionStorage.setItem(AUTH_KEY, JSON.stringify(state.auth));
    } catch (e) {
      /* storage refused: kept in memory only */
    }
    updateAuthButton();
  }

  function updateAuthButton() {
    const active = state.auth.bearer || state.auth.headerVal;
    $("btn-auth").textContent = active ? "Authorized ✓" : "Authorize";
  }

  function openAuthDialog() {
    $("auth-bearer").value = state.auth.bearer;
    $("auth-header-name").value = state.auth.headerName;
    $("auth-header-value").value = state.auth.headerVal;
    const dialog = $("auth-dialog");
    if (typeof dialog.showModal === "function") dialog.showModal();
    else dialog.setAttribute("open", "");
  }

  function readAuthDialog() {
    state.auth = {
      bearer: $("auth-bearer").value.trim(),
      headerName: $("auth-header-name").value.trim() || "X-API-Key",
      headerVal: $("auth-header-value").value,
    };
    saveAuth();
    refreshSnippets();
  }

  // Credentials appear in every snippet.
  function refreshSnippets() {
    for (const body of document.querySelectorAll(".op-body")) body.dispatchEvent(new Event("input"));
  }

  function clearAuth() {
    state.auth = { bearer: "", headerName: "X-API-Key", headerVal: "" };
    $("auth-bearer").value = "";
    $("auth-header-name").value = "X-API-Key";
    $("auth-header-value").value = "";
    try {
      sessionStorage.removeItem(AUTH_KEY);
    } catch (e) {
      /* nothing stored */
    }
    updateAuthButton();
    refreshSnippets();
  }

  // ---- the document --------------------------------------------------------------------------

  function tagOf(operation, path) {
    if (Array.isArray(operation.tags) && operation.tags.length) return String(operation.tags[0]);
    const segments = path.split("/").filter(Boolean);
    if (segments.length === 0 || SYSTEM_PATHS.has(segments[0])) return "System";
    let i = 0;
    if (segments[i] === "api") i++;
    if (segments[i] && /^v\d+$/.test(segments[i])) i++;
    const name = segments[i];
    if (!name) return "General";
    return name.charAt(0).toUpperCase() + name.slice(1);
  }

  function collectOperations(documentObject) {
    const operations = [];
    const paths = documentObject.paths || {};
    for (const path of Object.keys(paths)) {
      const item = paths[path] || {};
      for (const method of METHODS) {
        const operation = item[method.toLowerCase()];
        if (!operation || typeof operation !== "object") continue;
        const parameters = []
          .concat(Array.isArray(item.parameters) ? item.parameters : [])
          .concat(Array.isArray(operation.parameters) ? operation.parameters : [])
          .filter((p) => p && typeof p.name === "string");
        for (const match of path.matchAll(/\{([^}]+)\}/g)) {
          if (!parameters.some((p) => p.in === "path" && p.name === match[1]))
            parameters.push({ name: match[1], in: "path", required: true });
        }
        operations.push({
          id: "op-" + operations.length,
          method,
          path,
          summary: String(operation.summary || operation.description || ""),
          tag: tagOf(operation, path),
          parameters,
        });
      }
    }
    const rank = (m) => METHODS.indexOf(m);
    operations.sort(
      (a, b) =>
        a.tag.localeCompare(b.tag) || a.path.localeCompare(b.path) || rank(a.method) - rank(b.method)
    );
    operations.forEach((op, index) => (op.id = "op-" + index));
    return operations;
  }

  function showNotice(text) {
    const notice = $("notice");
    notice.textContent = text || "";
    notice.hidden = !text;
  }

  async function loadDocument() {
    let documentObject = null;
    let problem = "";
    try {
      const response = await fetch("/openapi.json", { headers: { Accept: "application/json" } });
      if (!response.ok) throw new Error("HTTP " + response.status);
      documentObject = await response.json();
    } catch (error) {
      problem = "Could not load /openapi.json (" + error.message + ").";
    }
    const hasPaths =
      documentObject && documentObject.paths && Object.keys(documentObject.paths).length > 0;
    if (!hasPaths) documentObject = FALLBACK_DOCUMENT;
    showNotice(problem ? problem + " Showing fallback endpoints." : "");
    renderDocument(documentObject);
  }

  function renderDocument(documentObject) {
    const info = documentObject.info || {};
    $("api-title").textContent = info.title || "Vexla Web API";
    $("api-description").textContent = info.description || "";
    $("badge-oas").textContent = "OAS " + (documentObject.openapi || "3.0.3");
    $("badge-version").textContent = "v" + (info.version || "1.0.0");
    state.operations = collectOperations(documentObject);
    const groups = new Set(state.operations.map((op) => op.tag));
    $("api-counts").textContent =
      state.operations.length +
      (state.operations.length === 1 ? " operation" : " operations") +
      " · " +
      groups.size +
      (groups.size === 1 ? " group" : " groups");
    renderMethodFilters();
    renderOperations();
  }

  // ---- sidebar and filtering -------------------------------------------------------------------

  function renderMethodFilters() {
    const box = $("method-filters");
    box.replaceChildren();
    for (const method of ["ALL"].concat(METHODS)) {
      box.append(
        el("button", {
          type: "button",
          text: method === "ALL" ? "All" : method,
          "aria-pressed": String(state.method === method),
          "data-method": method,
          onclick: () => {
            state.method = method;
            renderMethodFilters();
            applyFilter();
          },
        })
      );
    }
  }

  function matchesFilter(op) {
    if (state.method !== "ALL" && op.method !== state.method) return false;
    const needle = state.filter.trim().toLowerCase();
    if (!needle) return true;
    return [op.path, op.summary, op.tag, op.method].some((text) =>
      text.toLowerCase().includes(needle)
    );
  }

  function shortPath(path) {
    return path.replace(/^\/api\/v\d+(?=\/|$)/, "") || "/";
  }

  function renderNav() {
    const nav = $("nav");
    nav.replaceChildren();
    let group = null;
    for (const op of state.operations) {
      if (!matchesFilter(op)) continue;
      if (!group || group.tag !== op.tag) {
        const count = state.operations.filter((o) => o.tag === op.tag && matchesFilter(o)).length;
        group = { tag: op.tag, node: el("div", { class: "nav-group" }) };
        group.node.append(
          el("div", { class: "nav-group-title" }, el("span", { text: op.tag }), el("span", { text: String(count) }))
        );
        nav.append(group.node);
      }
      group.node.append(
        el(
          "button",
          {
            type: "button",
            class: "nav-item",
            "data-op": op.id,
            onclick: () => openOperation(op.id, true),
          },
          methodBadge(op.method),
          el("span", { class: "nav-path", text: shortPath(op.path) }),
          op.summary ? el("span", { class: "nav-summary", text: op.summary }) : null
        )
      );
    }
  }

  function applyFilter() {
    let shown = 0;
    for (const op of state.operations) {
      const card = $(op.id);
      if (!card) continue;
      const visible = matchesFilter(op);
      card.hidden = !visible;
      if (visible) shown++;
    }
    for (const title of document.querySelectorAll(".group-title")) {
      title.hidden = !state.operations.some((op) => op.tag === title.dataset.tag && matchesFilter(op));
    }
    $("empty").hidden = shown > 0;
    renderNav();
  }

  // ---- operation cards -------------------------------------------------------------------------

  function renderOperations() {
    const container = $("operations");
    container.replaceChildren();
    let tag = null;
    for (const op of state.operations) {
      if (op.tag !== tag) {
        tag = op.tag;
        container.append(el("h2", { class: "group-title", text: tag, "data-tag": tag }));
      }
      container.append(operationCard(op));
    }
    applyFilter();
  }

  function openOperation(id, scroll) {
    const card = $(id);
    if (!card) return;
    card.classList.add("open");
    card.querySelector(".op-head").setAttribute("aria-expanded", "true");
    for (const item of document.querySelectorAll(".nav-item")) {
      item.classList.toggle("current", item.dataset.op === id);
    }
    if (scroll) card.scrollIntoView({ behavior: "smooth", block: "start" });
  }

  function toggleOperation(card) {
    const open = !card.classList.contains("open");
    card.classList.toggle("open", open);
    card.querySelector(".op-head").setAttribute("aria-expanded", String(open));
  }

  function keyValueRows(title, initial) {
    const rows = el("div", { class: "kv-rows" });
    const addRow = (name, value) => {
      const row = el(
        "div",
        { class: "kv-row" },
        el("input", { type: "text", class: "mono kv-name", placeholder: "name", value: name || "" }),
        el("input", { type: "text", class: "mono kv-value", placeholder: "value", value: value || "" }),
        el("button", { type: "button", text: "✕", title: "Remove", onclick: () => row.remove() })
      );
      rows.append(row);
    };
    for (const name of initial) addRow(name, "");
    const section = el(
      "div",
      null,
      el("div", { class: "section-title", text: title }),
      rows,
      el("button", { type: "button", class: "add-row", text: "+ Add", onclick: () => addRow("", "") })
    );
    section.readRows = () =>
      Array.from(rows.querySelectorAll(".kv-row"))
        .map((row) => [row.querySelector(".kv-name").value.trim(), row.querySelector(".kv-value").value])
        .filter(([name]) => name);
    return section;
  }

  function operationCard(op) {
    const card = el("section", { class: "card op-card op-" + op.method.toLowerCase(), id: op.id });
    const head = el(
      "button",
      { type: "button", class: "op-head", "aria-expanded": "false", onclick: () => toggleOperation(card) },
      el("span", { class: "op-chevron", text: "▸" }),
      methodBadge(op.method),
      pathNode(op.path, "op-path"),
      el("span", { class: "op-summary", text: op.summary })
    );
    const body = el("div", { class: "op-body" });
    card.append(head, body);

    const pathInputs = {};
    const pathParams = op.parameters.filter((p) => p.in === "path");
    if (pathParams.length) {
      const grid = el("div", { class: "field-grid" });
      for (const p of pathParams) {
        const input = el("input", {
          type: "text",
          class: "mono path-param",
          id: op.id + "-path-" + p.name,
          "data-param": p.name,
          placeholder: p.name,
        });
        pathInputs[p.name] = input;
        grid.append(el("label", { for: input.id, text: p.name }), input);
      }
      body.append(el("div", { class: "section-title", text: "Path parameters" }), grid);
    }
    const query = keyValueRows(
      "Query parameters",
      op.parameters.filter((p) => p.in === "query").map((p) => p.name)
    );
    const headers = keyValueRows(
      "Headers",
      op.parameters.filter((p) => p.in === "header").map((p) => p.name)
    );
    body.append(query, headers);
    let editor = null;
    if (BODY_METHODS.has(op.method)) {
      editor = el("textarea", { class: "editor op-body-editor", spellcheck: false, value: "{\n  \n}" });
      body.append(el("div", { class: "section-title", text: "JSON body" }), editor);
    }

    const result = el("div", { class: "result op-result", hidden: true });
    const error = el("span", { class: "inline-error op-error" });
    const send = el("button", { type: "button", class: "send op-send", text: "Send" });
    body.append(el("div", { class: "actions" }, send, error), result);

    const requestOf = () => {
      let path = op.path;
      for (const [name, input] of Object.entries(pathInputs)) {
        path = path.split("{" + name + "}").join(encodeURIComponent(input.value));
      }
      const search = new URLSearchParams(query.readRows());
      const text = search.toString();
      return {
        method: op.method,
        url: resolveUrl(path + (text ? "?" + text : "")),
        headers: headers.readRows(),
        body: editor ? editor.value : "",
      };
    };
    const snippets = snippetTabs(op, requestOf);
    send.addEventListener("click", () => sendRequest(requestOf(), send, error, result));
    body.addEventListener("input", () => snippets.refresh());
    body.addEventListener("click", (event) => {
      if (event.target.closest(".kv-row button, .add-row")) snippets.refresh();
    });
    body.append(snippets);
    return card;
  }

  // ---- sending -----------------------------------------------------------------------------------

  function baseUrl() {
    const value = $("base-url").value.trim();
    return (value || window.location.origin).replace(/\/+$/, "");
  }

  function resolveUrl(pathOrUrl) {
    if (/^https?:\/\//i.test(pathOrUrl)) return pathOrUrl;
    return baseUrl() + (pathOrUrl.startsWith("/") ? "" : "/") + pathOrUrl;
  }

  function buildHeaders(extra, withBody) {
    const headers = { Accept: "application/json" };
    if (state.auth.bearer) headers.Authorization = "Bearer " + state.auth.bearer;
    if (state.auth.headerVal) headers[state.auth.headerName || "X-API-Key"] = state.auth.headerVal;
    if (withBody) headers["Content-Type"] = "application/json";
    for (const [name, value] of extra) headers[name] = value;
    return headers;
  }

  function formatSize(bytes) {
    if (bytes < 1024) return bytes + " B";
    if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + " KB";
    return (bytes / (1024 * 1024)).toFixed(1) + " MB";
  }

  function statusClass(status) {
    if (status >= 500) return "bad";
    if (status >= 400) return "warn";
    if (status >= 300) return "redirect";
    return "ok";
  }

  async function sendRequest(request, button, errorNode, resultNode) {
    errorNode.textContent = "";
    const text = request.body.trim();
    if (text) {
      try {
        JSON.parse(text);
      } catch (e) {
        errorNode.textContent = "Invalid JSON";
        return;
      }
    }
    const options = { method: request.method, headers: buildHeaders(request.headers, !!text) };
    if (text) options.body = text;
    button.disabled = true;
    const started = performance.now();
    try {
      const response = await fetch(request.url, options);
      const bodyText = await response.text();
      const elapsed = performance.now() - started;
      showResult(resultNode, {
        status: response.status,
        statusText: response.statusText,
        elapsed,
        size: new TextEncoder().encode(bodyText).length,
        headers: Array.from(response.headers.entries()),
        body: bodyText,
      });
    } catch (error) {
      showResult(resultNode, { networkError: true, elapsed: performance.now() - started });
    } finally {
      button.disabled = false;
    }
  }

  function showResult(node, outcome) {
    node.hidden = false;
    node.replaceChildren();
    if (outcome.networkError) {
      node.append(
        el(
          "div",
          { class: "result-meta" },
          el("span", { class: "status bad result-status", text: "Network Error" }),
          el("span", { class: "meta", text: outcome.elapsed.toFixed(1) + " ms" })
        )
      );
      return;
    }
    node.append(
      el(
        "div",
        { class: "result-meta" },
        el("span", {
          class: "status result-status " + statusClass(outcome.status),
          text: outcome.status + " " + (outcome.statusText || ""),
        }),
        el("span", { class: "meta result-time", text: outcome.elapsed.toFixed(1) + " ms" }),
        el("span", { class: "meta result-size", text: formatSize(outcome.size) })
      )
    );
    const headerText = outcome.headers.map(([name, value]) => name + ": " + value).join("\n");
    node.append(
      tabSet([
        { label: "Body", render: () => jsonView(outcome.body) },
        { label: "Headers", render: () => document.createTextNode(headerText) },
      ])
    );
  }

  // Pretty-printed and coloured when the text is JSON, as it is otherwise.
  function jsonView(text) {
    let value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      return document.createTextNode(text);
    }
    const fragment = document.createDocumentFragment();
    const pretty = JSON.stringify(value, null, 2);
    const token = /("(?:\\.|[^"\\])*")(\s*:)?|\b(true|false|null)\b|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;
    let last = 0;
    for (const match of pretty.matchAll(token)) {
      fragment.append(pretty.slice(last, match.index));
      if (match[1]) {
        fragment.append(el("span", { class: match[2] ? "json-key" : "json-string", text: match[1] }));
        if (match[2]) fragment.append(match[2]);
      } else if (match[3]) {
        fragment.append(el("span", { class: "json-literal", text: match[0] }));
      } else {
        fragment.append(el("span", { class: "json-number", text: match[0] }));
      }
      last = match.index + match[0].length;
    }
    fragment.append(pretty.slice(last));
    return fragment;
  }

  function tabSet(tabs) {
    const bar = el("div", { class: "tabs", role: "tablist" });
    const panel = el("pre", { class: "code", role: "tabpanel" });
    let current = 0;
    const select = (index) => {
      current = index;
      bar.querySelectorAll(".tab").forEach((tab, i) => tab.setAttribute("aria-selected", String(i === index)));
      panel.replaceChildren(tabs[index].render());
    };
    tabs.forEach((tab, index) =>
      bar.append(
        el("button", {
          type: "button",
          class: "tab",
          role: "tab",
          text: tab.label,
          "data-tab": tab.label,
          onclick: () => select(index),
        })
      )
    );
    select(0);
    const node = el("div", null, bar, panel);
    // Snippets follow the inputs they are made from.
    node.refresh = () => select(current);
    return node;
  }

  // ---- snippets ----------------------------------------------------------------------------------

  function shellQuote(text) {
    return "'" + text.replace(/'/g, "'\\''") + "'";
  }

  function curlSnippet(request) {
    const text = request.body.trim();
    const lines = ["curl -X " + request.method + " " + shellQuote(request.url)];
    for (const [name, value] of Object.entries(buildHeaders(request.headers, !!text)))
      lines.push("  -H " + shellQuote(name + ": " + value));
    if (text) lines.push("  --data " + shellQuote(text));
    return lines.join(" \\\n");
  }

  function fetchSnippet(request) {
    const text = request.body.trim();
    const options = { method: request.method, headers: buildHeaders(request.headers, !!text) };
    let body = JSON.stringify(options, null, 2);
    if (text) body = body.replace(/\n}$/, ',\n  "body": JSON.stringify(' + text.replace(/\n/g, "\n  ") + ")\n}");
    return (
      "const response = await fetch(" + JSON.stringify(request.url) + ", " + body + ");\n" +
      "console.log(response.status, await response.text());"
    );
  }

  function vexlaSnippet(op) {
    const path = op.path.replace(/\{([^}]+)\}/g, ":$1");
    return (
      "// Vexla route registration\n" +
      "web_route(" + JSON.stringify(op.method) + ", " + JSON.stringify(path) + ", " + JSON.stringify(op.summary) + ")"
    );
  }

  function snippetTabs(op, requestOf) {
    return tabSet([
      { label: "cURL", render: () => document.createTextNode(curlSnippet(requestOf())) },
      { label: "fetch", render: () => document.createTextNode(fetchSnippet(requestOf())) },
      { label: "Vexla", render: () => document.createTextNode(vexlaSnippet(op)) },
    ]);
  }

  // ---- free-form request panel ----------------------------------------------------------------------

  function sendConsoleRequest() {
    const target = $("console-path").value.trim() || "/";
    sendRequest(
      { method: $("console-method").value, url: resolveUrl(target), headers: [], body: $("console-body").value },
      $("console-send"),
      consoleError,
      $("console-result")
    );
  }
  const consoleError = el("span", { class: "inline-error" });

  // ---- wiring ------------------------------------------------------------------------------------

  function expandOrCollapseAll() {
    const button = $("btn-expand");
    const expand = button.textContent === "Expand all";
    for (const card of document.querySelectorAll(".op-card")) {
      card.classList.toggle("open", expand);
      card.querySelector(".op-head").setAttribute("aria-expanded", String(expand));
    }
    button.textContent = expand ? "Collapse all" : "Expand all";
  }

  function isTyping(target) {
    return target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
  }

  function start() {
    applyTheme();
    if (systemDark && systemDark.addEventListener) systemDark.addEventListener("change", applyTheme);
    window.addEventListener("storage", (event) => {
      if (event.key === THEME_KEY || event.key === null) applyTheme();
    });
    $("base-url").value = window.location.origin;
    $("btn-theme").addEventListener("click", toggleTheme);
    $("btn-auth").addEventListener("click", openAuthDialog);
    $("btn-expand").addEventListener("click", expandOrCollapseAll);
    $("btn-reload").addEventListener("click", loadDocument);
    $("auth-form").addEventListener("input", readAuthDialog);
    $("auth-clear").addEventListener("click", clearAuth);
    $("auth-dialog").addEventListener("close", readAuthDialog);
    $("filter").addEventListener("input", (event) => {
      state.filter = event.target.value;
      applyFilter();
    });
    document.addEventListener("keydown", (event) => {
      if (event.key === "/" && !isTyping(document.activeElement) && !event.ctrlKey && !event.metaKey) {
        event.preventDefault();
        $("filter").focus();
      }
    });
    $("console-send").addEventListener("click", sendConsoleRequest);
    $("console-send").after(consoleError);
    updateAuthButton();
    loadDocument();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
