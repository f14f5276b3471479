// The module's Parameters dialog as HTML, made from its template in the
// resource script: the same controls, labels, groups and places (dialog
// units become CSS custom properties the page's style sheet scales).
import { readFileSync } from 'node:fs';

/* The numbers the resource script's header defines (#define NAME VALUE). */
function definitions(headerText) {
  const defs = new Map();
  for (const m of headerText.matchAll(/^#define\s+(\w+)\s+(0x[0-9A-Fa-f]+|\d+)L?\s*$/gm)) defs.set(m[1], Number(m[2]));
  return defs;
}

/* A style expression such as "WS_CHILD | NOT WS_VISIBLE | BS_RADIOBUTTON". */
function styleBits(expression, defs) {
  let bits = 0;
  for (const term of expression.split('|').map((t) => t.trim())) {
    const negated = term.startsWith('NOT ');
    const name = negated ? term.slice(4).trim() : term;
    if (!defs.has(name)) throw new Error(`unknown style ${name}`);
    bits = negated ? bits & ~defs.get(name) : bits | defs.get(name);
  }
  return bits >>> 0;
}

/* The dialog template numbered `id`: its caption, size and controls. */
export function readDialog(rcText, headerText, id) {
  const defs = definitions(headerText);
  const lines = rcText.split(/\r?\n/);
  const start = lines.findIndex((line) => {
    const m = line.match(/^(\w+)\s+DIALOG\b.*?(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*$/);
    return m && (defs.get(m[1]) ?? Number(m[1])) === id;
  });
  if (start < 0) throw new Error(`no dialog template ${id} in the resource script`);
  const [, , , , w, h] = lines[start].match(/^(\w+)\s+DIALOG\b.*?(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*$/);
  const dialog = { width: Number(w), height: Number(h), caption: '', controls: [] };
  for (let i = start + 1; i < lines.length && lines[i].trim() !== 'END'; ++i) {
    const line = lines[i].trim();
    const caption = line.match(/^CAPTION\s+"(.*)"$/);
    if (caption) dialog.caption = caption[1].replace(/""/g, '"');
    const control = line.match(/^CONTROL\s+"((?:[^"]|"")*)"\s*,\s*(-?\d+)\s*,\s*"(\w+)"\s*,\s*([^,]+),\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)$/);
    if (control) {
      const [, text, number, kind, style, x, y, cx, cy] = control;
      dialog.controls.push({
        text: text.replace(/""/g, '"'), id: Number(number), kind: kind.toUpperCase(), style: styleBits(style, defs),
        x: Number(x), y: Number(y), width: Number(cx), height: Number(cy),
      });
    }
  }
  return { dialog, defs };
}

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

/* A control's text with its "&" letter underlined ("&&" is a plain "&"),
   and that letter. */
export function mnemonicLabel(text) {
  let html = '', letter = '';
  for (let i = 0; i < text.length; ++i) {
    if (text[i] === '&' && text[i + 1] === '&') { html += '&amp;'; ++i; continue; }
    if (text[i] === '&' && i + 1 < text.length && !letter) {
      letter = text[i + 1].toUpperCase();
      html += `<u>${escapeHtml(text[i + 1])}</u>`;
      ++i;
      continue;
    }
    html += escapeHtml(text[i]);
  }
  return { html, letter };
}

/* The HTML of a dialog: a form whose radio buttons are grouped as the
   template groups them (a group starts at a control with WS_GROUP), each
   group named after the label before it ("Method:" gives "method"). */
export function dialogHtml({ dialog, defs }, formId) {
  const bit = (name) => defs.get(name);
  const place = (c) => `style="--x:${c.x};--y:${c.y};--w:${c.width};--h:${c.height}"`;
  let group = '', lastLabel = '', groupNumber = 0;
  const parts = [];
  for (const c of dialog.controls) {
    if (!(c.style & bit('WS_VISIBLE'))) continue;
    const type = c.style & 0xf;
    if (c.style & bit('WS_GROUP')) group = '';
    const { html, letter } = mnemonicLabel(c.text);
    const key = letter ? ` data-mnemonic="${letter}"` : '';
    if (c.kind === 'STATIC') {
      lastLabel = c.text.replace(/[:&]/g, '').trim().toLowerCase();
      const align = type === bit('SS_CENTER') ? ' center' : '';
      parts.push(`<span class="control label${align}" ${place(c)}${key}>${html}</span>`);
    } else if (c.kind === 'BUTTON' && type === bit('BS_RADIOBUTTON')) {
      if (!group) group = lastLabel || `group${++groupNumber}`;
      parts.push(`<label class="control radio" ${place(c)}${key}><input type="radio" name="${group}" ` +
        `value="${c.id}" data-id="${c.id}"> <span>${html}</span></label>`);
    } else if (c.kind === 'BUTTON') {
      const isDefault = type === bit('BS_DEFPUSHBUTTON');
      parts.push(`<button class="control push${isDefault ? ' default' : ''}" ${place(c)} ` +
        `type="${isDefault ? 'submit' : 'button'}" data-id="${c.id}"${key}>${html}</button>`);
    }
  }
  return `<form id="${formId}" class="dialog" style="--cx:${dialog.width};--cy:${dialog.height}" ` +
    `aria-label="${escapeHtml(dialog.caption)}">\n` +
    `  <div class="caption">${escapeHtml(dialog.caption)}</div>\n  <div class="client">\n    ` +
    parts.join('\n    ') + '\n  </div>\n</form>';
}

/* The Parameters dialog of the resource script in `resources`. */
export function parametersDialogHtml(resources, formId = 'parameters') {
  const rc = readFileSync(`${resources}/windq7.rc`, 'utf8');
  const header = readFileSync(`${resources}/windq7rc.h`, 'utf8');
  const defs = definitions(header);
  return dialogHtml(readDialog(rc, header, defs.get('PARAMSBOX')), formId);
}
