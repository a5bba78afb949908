// Runs the calculate scripts of a PDF form the way a viewer does.
// usage: node formcalc.js <qpdf --json output> <typed values as JSON object>
// Prints every field's value after one pass over the calculation order.
'use strict';
const fs = require('fs');
const j = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const typed = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));

function str(v) {
  if (typeof v !== 'string') return v;
  if (v.startsWith('u:')) return v.slice(2);
  if (v.startsWith('b:')) return Buffer.from(v.slice(2), 'hex').toString('latin1');
  return v;
}

const objs = j.qpdf[1];
let catalog = null;
for (const k of Object.keys(objs)) {
  const v = objs[k].value;
  if (v && v['/Type'] === '/Catalog') catalog = v;
}
const form = catalog['/AcroForm'];
const fields = {};
const byRef = {};
for (const ref of form['/Fields']) {
  const o = objs['obj:' + ref].value;
  const aa = o['/AA'] || {};
  const f = {
    name: str(o['/T']),
    value: o['/V'] !== undefined ? str(o['/V']) : '',
    calc: aa['/C'] ? str(aa['/C']['/JS']) : null,
  };
  fields[f.name] = f;
  byRef[ref] = f;
}
for (const name of Object.keys(typed)) {
  if (!fields[name]) throw new Error('no field ' + name);
  fields[name].value = typed[name];
}

// The parts of the viewer's form API that the scripts use.
const doc = { getField: (n) => (fields[n] === undefined ? null : fields[n]) };
global.AFNumber_Format = function () {};
global.AFNumber_Keystroke = function () {};

const order = (form['/CO'] || []).map((r) => byRef[r]);
for (const f of order) {
  const event = { value: f.value, target: f };
  new Function('event', f.calc).call(doc, event);
  f.value = event.value;
}
const out = { order: order.map((f) => f.name), values: {} };
for (const n of Object.keys(fields)) out.values[n] = fields[n].value;
process.stdout.write(JSON.stringify(out));
