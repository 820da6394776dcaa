// Stands in for the front end until `npm run build` in frontend/ has produced dist/.
const app = document.getElementById('app')
const main = document.createElement('main')
const title = document.createElement('h1')
title.textContent = 'Tessavane'
const note = document.createElement('p')
note.innerHTML = 'The front end has not been built yet: run <code>npm run build</code> in <code>frontend/</code> and rebuild.'
const route = document.createElement('p')
route.id = 'route'
route.textContent = 'route ' + location.pathname
main.append(title, note, route)
app.append(main)
