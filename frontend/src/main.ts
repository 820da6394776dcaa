/** Page entry: boots the application onto #app. */
import '@/styles/main.css'
import { bootstrap } from '@/app/bootstrap'

void bootstrap()
