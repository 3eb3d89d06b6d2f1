'use strict';
// ---------- form checks ----------

// The forms check their fields here rather than in the engine's bubbles, which follow the system's
// language and colours: each text is shown below its field and says what is wrong. Fields marked
// data-trim lose their surrounding spaces first, so that the check sees what will be sent.

function emailProblem(value) {
  const at = value.indexOf('@');
  if (/\s/.test(value)) return "L'indirizzo email non puo contenere spazi.";
  if (at < 0) return "Manca la chiocciola (@), come in mario@esempio.it.";
  if (value.indexOf('@', at + 1) >= 0) return "L'indirizzo email puo contenere una sola chiocciola (@).";
  if (at === 0) return 'Manca il nome prima della chiocciola (@), come in mario@esempio.it.';
  if (at === value.length - 1) return 'Manca il dominio dopo la chiocciola (@), come in mario@esempio.it.';
  return 'Il dominio dopo la chiocciola (@) non e valido, come in mario@esempio.it.';
}

function fieldProblem(input) {
  const value = input.value;
  if (input.required && !value) return 'Compila questo campo.';
  if (!value) return '';
  const length = [...value].length;
  if (input.minLength > 0 && length < input.minLength) return `Usa almeno ${input.minLength} caratteri (ora ${length}).`;
  if (input.maxLength >= 0 && length > input.maxLength) return `Usa al massimo ${input.maxLength} caratteri (ora ${length}).`;
  const pattern = input.pattern && new RegExp(`^(?:${input.pattern})$`, 'u');
  if (pattern && !pattern.test(value)) {
    const bad = [...value].find((c) => !pattern.test(c));
    const what = bad === undefined ? 'Il formato non e valido' : /\s/.test(bad) ? 'Gli spazi non sono ammessi' : `Il carattere "${bad}" non e ammesso`;
    return input.title ? `${what}: usa solo ${input.title.toLowerCase()}.` : `${what}.`;
  }
  if (input.type === 'email' && input.validity.typeMismatch) return emailProblem(value);
  return '';
}

let fieldCount = 0;
function fieldMessage(input) {
  let msg = input.nextElementSibling;
  if (!msg || !msg.classList.contains('field-msg')) {
    msg = document.createElement('span');
    msg.className = 'field-msg';
    msg.id = `field-msg-${++fieldCount}`;
    input.after(msg);
    input.setAttribute('aria-describedby', msg.id);
  }
  return msg;
}

function showFieldProblem(input, text) {
  const msg = fieldMessage(input);
  msg.textContent = text;
  msg.hidden = !text;
  if (text) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
}

// Trims, checks every field and shows what is wrong; the keyboard goes to the first such field.
function checkForm(form) {
  let first = null;
  for (const input of form.querySelectorAll('input')) {
    if (input.hasAttribute('data-trim')) input.value = input.value.trim();
    const problem = fieldProblem(input);
    showFieldProblem(input, problem);
    if (problem && !first) first = input;
  }
  if (first) first.focus();
  return !first;
}

function wireFieldChecks() {
  for (const form of document.querySelectorAll('form')) {
    form.noValidate = true;
    for (const input of form.querySelectorAll('input')) {
      input.addEventListener('input', () => showFieldProblem(input, ''));
    }
  }
}
